# Who the plug-in says it is. The fixed values are part of every host's scan and of the
# VST3 class IDs; the maker settings are cache variables so a build can carry its own.

set(CALVERIN_PRODUCT_NAME "Calverin")
set(CALVERIN_PRODUCT_VERSION "1.3.2")
set(CALVERIN_MANUFACTURER_CODE "Qxv7")
set(CALVERIN_PLUGIN_CODE "Cvn4")
set(CALVERIN_VST3_CATEGORIES Fx Restoration)
set(CALVERIN_MAKER_EMAIL "")

set(CALVERIN_MAKER_NAME "Example Maker" CACHE STRING "Vendor name shown to hosts and in the about card")
set(CALVERIN_MAKER_WEBSITE_HOST "example.com" CACHE STRING "Host name of the maker's web site (VST3 factory URL)")
set(CALVERIN_MAKER_WEBSITE_URL "https://example.com" CACHE STRING "Full address of the maker's web site")
set(CALVERIN_DONATION_URL "https://example.com/donate" CACHE STRING "Address of the maker's donation page")

string(REPLACE ";" "|" CALVERIN_VST3_CATEGORY "${CALVERIN_VST3_CATEGORIES}")
