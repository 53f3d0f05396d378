-- Run by scripts/ardour-check.sh through ardour7-lua (Ardour's headless Lua session tool,
-- "None (Dummy)" audio backend): a new session with one track as Ardour's Add Track dialog
-- makes it (strict I/O, outputs to the stereo master) and Calverin inserted on it, which
-- Ardour must show as calverin-render knows it: its name, its latency and every parameter
-- offered for automation.
-- Arguments: session folder, session name, sample rate, track channels (1 or 2), plug-in
-- format (VST3 or LV2), the latency in samples and the number of parameters it must have.
local folder, name, rate, channels, format = arg[1], arg[2], tonumber(arg[3]), tonumber(arg[4]), arg[5]
local expectedLatency, expectedParameters = tonumber(arg[6]), tonumber(arg[7])
assert(create_session(folder, name, rate), "could not create the session")

-- The export reads the master bus itself. Connected to the backend's playback ports, the
-- master would carry their latency, which Ardour's export pre-roll rounds up to whole
-- cycles: the file would then reach the plug-in part-way into its analysis hop.
local master = Session:master_out()
master:output():disconnect_all(nil)

local track = Session:new_audio_track(channels, 2, nil, 1, "Track", ARDOUR.PresentationInfo.max_order,
                                      ARDOUR.TrackMode.Normal, false):front()
track:set_strict_io(true)

if channels == 1 then
    -- Panned hard left, the master's left channel is the track's signal at unity gain.
    track:pan_azimuth_control():set_value(0, PBD.GroupControlDisposition.NoGroup)
end

local types = { VST3 = ARDOUR.PluginType.VST3, LV2 = ARDOUR.PluginType.LV2 }
local info = ARDOUR.LuaAPI.new_plugin_info("Calverin", types[format])
assert(not info:isnil(), "Ardour's plug-in index has no Calverin " .. format)
print(string.format("Calverin %s found by Ardour: %s", format, format == "VST3" and info.path or info.unique_id))

local plugin = ARDOUR.LuaAPI.new_plugin(Session, "Calverin", types[format], "")
assert(not plugin:isnil(), "could not load Calverin " .. format)
assert(track:add_processor_by_index(plugin, 0, nil, true) == 0, "could not insert Calverin")

-- Ardour connects new tracks to the master on a thread of its own; connect them here as
-- well, and once it is done, check that the master has stayed off the playback ports.
for c = 1, 2 do
    track:output():audio(c - 1):connect("Master/audio_in " .. c)
end
ARDOUR.LuaAPI.usleep(300000)
master:output():disconnect_all(nil)
for c = 1, 2 do
    assert(track:output():audio(c - 1):connected_to("Master/audio_in " .. c), "track output not on the master")
    assert(not master:output():audio(c - 1):connected(), "master output still on the backend")
end

local insert = plugin:to_insert()
local pluginName = insert:plugin(0):name()
local latency = plugin:to_latent():effective_latency()
-- A VST3 plug-in's parameters are port parameters to Ardour, an LV2 plug-in's are
-- properties; its Lua bindings name the port automation type but not the property type,
-- which follows it.
local parameterType = ARDOUR.AutomationType.PluginAutomation + (format == "LV2" and 1 or 0)
local parameters = 0
for parameter in plugin:to_automatable():all_automatable_params():iter() do
    if parameter:type() == parameterType then
        parameters = parameters + 1
    end
end
print(string.format("%s track, strict I/O %s: %s %d in, %d out (it offers %d in, %d out), latency %d, %d automatable parameters",
                    channels == 1 and "mono" or "stereo", tostring(track:strict_io()), pluginName,
                    insert:input_streams():n_audio(), insert:output_streams():n_audio(),
                    insert:natural_input_streams():n_audio(), insert:natural_output_streams():n_audio(),
                    latency, parameters))
assert(pluginName == "Calverin", "the plug-in is named " .. pluginName)
assert(latency == expectedLatency, string.format("latency %d, calverin-render's is %d", latency, expectedLatency))
assert(parameters == expectedParameters, string.format("%d automatable parameters, not %d", parameters, expectedParameters))

Session:save_state("", false, false, false, false, false)
close_session()
