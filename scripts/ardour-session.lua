-- Run by scripts/ardour-check.sh through ardour7-lua (Ardour's headless Lua session tool,
-- "None (Dummy)" audio backend): a new session with one track as Ardour's Add Track dialog
-- makes it (strict I/O, outputs to the stereo master) and Calverin inserted on it.
-- Arguments: session folder, session name, sample rate, track channels (1 or 2), plug-in
-- format (VST3 or LV2).
local folder, name, rate, channels, format = arg[1], arg[2], tonumber(arg[3]), tonumber(arg[4]), arg[5]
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
print(string.format("%s track, strict I/O %s: Calverin %d in, %d out (it offers %d in, %d out), latency %d",
                    channels == 1 and "mono" or "stereo", tostring(track:strict_io()),
                    insert:input_streams():n_audio(), insert:output_streams():n_audio(),
                    insert:natural_input_streams():n_audio(), insert:natural_output_streams():n_audio(),
                    plugin:to_latent():effective_latency()))

Session:save_state("", false, false, false, false, false)
close_session()
