-- Ardour, headless (ardour-lua with its dummy back end), inserts the LV2 plug-in on a
-- mono track as a user would: it must find it, see one frame of latency and offer the
-- six parameters for automation. Arguments: the plug-in's URI and a scratch folder.
local uri, folder = arg[1], arg[2]

AudioEngine:set_backend ("None (Dummy)", "", "")
AudioEngine:start (false)
local session = create_session (folder, "lv2check", 48000)
assert (session, "no session")

local track = session:new_audio_track (1, 2, nil, 1, "Voice", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true):front ()
local plugin = ARDOUR.LuaAPI.new_plugin (session, uri, ARDOUR.PluginType.LV2, "")
assert (not plugin:isnil (), "Ardour does not find " .. uri)
assert (track:add_processor_by_index (plugin, 0, nil, true) == 0, "the plug-in was not inserted")

local name = plugin:to_insert ():plugin (0):name ()
local latency = plugin:signal_latency ()
-- LV2 parameters are plug-in properties to Ardour; its Lua bindings name the port
-- automation type (7) but not the property type that follows it (8).
local propertyAutomation = ARDOUR.AutomationType.PluginAutomation + 1
local properties = 0
for parameter in plugin:to_automatable ():all_automatable_params ():iter () do
  if parameter:type () == propertyAutomation then
    properties = properties + 1
  end
end
print (string.format ("Ardour: %s, latency %d frames at 48 kHz, %d automatable parameters", name, latency, properties))

close_session ()
assert (name == "Calverin", "name " .. name)
assert (latency == 2048, "latency " .. latency)
assert (properties == 6, "parameters " .. properties)
