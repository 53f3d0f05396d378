# Who the plug-in says it is. The fixed values are part of every host's scan and of the
# VST3 class IDs; the maker settings are cache variables so a build can carry its own.

set(CALVERIN_PRODUCT_NAME "Calverin")
# The version lives in project() in the top-level CMakeLists.txt alone.
set(CALVERIN_PRODUCT_VERSION "${PROJECT_VERSION}")
set(CALVERIN_MANUFACTURER_CODE "Qxv7")
set(CALVERIN_PLUGIN_CODE "Cvn4")
set(CALVERIN_VST3_CATEGORIES Fx Restoration)
set(CALVERIN_MAKER_EMAIL "")

# Each maker setting may also come from an environment variable of the same name, read
# at the first configure: that is how a package build (debian/rules) receives them.
macro(calverin_identity_default name value)
    if(DEFINED ENV{${name}})
        set(${name}_DEFAULT "$ENV{${name}}")
    else()
        set(${name}_DEFAULT "${value}")
    endif()
endmacro()

calverin_identity_default(CALVERIN_MAKER_NAME "Example Maker")
calverin_identity_default(CALVERIN_MAKER_WEBSITE_HOST "example.com")
calverin_identity_default(CALVERIN_MAKER_WEBSITE_URL "https://example.com")
calverin_identity_default(CALVERIN_DONATION_URL "https://example.com/donate")

set(CALVERIN_MAKER_NAME "${CALVERIN_MAKER_NAME_DEFAULT}" CACHE STRING "Vendor name shown to hosts and in the about card")
set(CALVERIN_MAKER_WEBSITE_HOST "${CALVERIN_MAKER_WEBSITE_HOST_DEFAULT}" CACHE STRING "Host name of the maker's web site (VST3 factory URL)")
set(CALVERIN_MAKER_WEBSITE_URL "${CALVERIN_MAKER_WEBSITE_URL_DEFAULT}" CACHE STRING "Full address of the maker's web site")
set(CALVERIN_DONATION_URL "${CALVERIN_DONATION_URL_DEFAULT}" CACHE STRING "Address of the maker's donation page")

string(REPLACE ";" "|" CALVERIN_VST3_CATEGORY "${CALVERIN_VST3_CATEGORIES}")

# The LV2 plug-in's URI: its identity in every LV2 host and saved session, so it must stay
# the same from release to release once published.
calverin_identity_default(CALVERIN_LV2_URI "${CALVERIN_MAKER_WEBSITE_URL}/plugins/calverin")
set(CALVERIN_LV2_URI "${CALVERIN_LV2_URI_DEFAULT}" CACHE STRING
    "URI of the LV2 plug-in (an absolute http or https address under the maker's web site)")

# An absolute http(s) URI: a host name, an optional port and a path; no query or fragment
# (the plug-in client appends to the URI), no white space and nothing that Turtle or a C
# string would have to escape.
set(_calverin_uri_char "[^?# \t\r\n\"<>\\\\^`{|}]")
set(_calverin_uri_pattern "^https?://[^/?#@: \t\r\n\"<>]+(:[0-9]+)?(/${_calverin_uri_char}*)?$")

if(NOT CALVERIN_LV2_URI MATCHES "${_calverin_uri_pattern}")
    message(FATAL_ERROR "CALVERIN_LV2_URI must be an absolute http:// or https:// URI without "
                        "spaces or quotes, e.g. https://example.com/plugins/calverin; it is "
                        "\"${CALVERIN_LV2_URI}\"")
endif()
