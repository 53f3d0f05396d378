-- Run by scripts/ardour-check.sh through ardour7-lua (Ardour's headless Lua session tool,
-- "None (Dummy)" audio backend): a new session with one mono track as Ardour's Add Track
-- dialog makes it (one input, outputs to the stereo master, strict I/O) and Calverin
-- inserted on it. Arguments: session folder, session name, sample rate.
local folder, name, rate = arg[1], arg[2], tonumber(arg[3])
assert(create_session(folder, name, rate), "could not create the session")

local track = Session:new_audio_track(1, 2, nil, 1, "Voice", ARDOUR.PresentationInfo.max_order,
                                      ARDOUR.TrackMode.Normal, true):front()
track:set_strict_io(true)

-- Panned hard left, the master's left channel is the track's signal at unity gain.
track:pan_azimuth_control():set_value(0, PBD.GroupControlDisposition.NoGroup)

local plugin = ARDOUR.LuaAPI.new_plugin(Session, "Calverin", ARDOUR.PluginType.VST3, "")
assert(not plugin:isnil(), "Ardour has no Calverin VST3 in its plug-in index")
assert(track:add_processor_by_index(plugin, 0, nil, true) == 0, "could not insert Calverin")

local insert = plugin:to_insert()
print(string.format("Calverin on a mono track, strict I/O %s: %d in, %d out (the plug-in offers %d in, %d out), latency %d",
                    tostring(track:strict_io()), insert:input_streams():n_audio(), insert:output_streams():n_audio(),
                    insert:natural_input_streams():n_audio(), insert:natural_output_streams():n_audio(),
                    plugin:to_latent():effective_latency()))

Session:save_state("", false, false, false, false, false)
close_session()
