-- The session the GUI tests open: 48 kHz, one stereo track "strip", saved.
-- DAW_SESSION_DIR names the folder; the session is "daw" in it.
local dir = assert (os.getenv ("DAW_SESSION_DIR"), "DAW_SESSION_DIR")
assert (create_session (dir, "daw", 48000), "create_session")
local tracks = Session:new_audio_track (2, 2, nil, 1, "strip", ARDOUR.PresentationInfo.max_order,
                                        ARDOUR.TrackMode.Normal, false)
assert (tracks:size () == 1, "track")
Session:save_state ("", false, false, false, false, false)
close_session ()
print ("DAW SESSION MADE")
