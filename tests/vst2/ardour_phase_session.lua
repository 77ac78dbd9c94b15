-- Headless Ardour session at 44100 Hz: a stereo track with Ardour's own sine
-- generator and the VST2 module behind it. With "Phase Inv" on and "EQ On"
-- off, the rest of the default chain is transparent, so the output must be
-- -input within 16-bit quantisation, with no delay (the module reports none
-- and the bounce hands it whole multiples of 128 frames).
-- Environment: TANDOR_SESSION_DIR.

local dir = assert (os.getenv ("TANDOR_SESSION_DIR"), "TANDOR_SESSION_DIR")
local rate = 44100
local frames = rate
local skip = rate // 10 -- generator gain ramp, stage fades, region fades

assert (create_session (dir, "tandor_vst2", rate), "create_session")
local track = Session:new_audio_track (2, 2, nil, 1, "strip", ARDOUR.PresentationInfo.max_order,
                                       ARDOUR.TrackMode.Normal, false):front ()
assert (not track:isnil (), "track")

local gen = ARDOUR.LuaAPI.new_luaproc (Session, "SinGen")
assert (not gen:isnil (), "sine generator not found")
track:add_processor_by_index (gen, 0, nil, true)

local proc = ARDOUR.LuaAPI.new_plugin (Session, "NOLK Tandor", ARDOUR.PluginType.LXVST, "")
assert (not proc:isnil (), "NOLK Tandor not found (scan or LXVST_PATH)")
track:add_processor_by_index (proc, 1, nil, true)
local plug = proc:to_insert ():plugin (0)

local count = plug:parameter_count ()
print ("parameters", count, "latency", proc:signal_latency ())
assert (count == 86, "parameter count " .. count)
assert (proc:signal_latency () == 0, "latency")
assert (plug:parameter_label (2) == "Phase Inv", "row 2 is " .. plug:parameter_label (2))
assert (plug:parameter_label (14) == "EQ On", "row 14 is " .. plug:parameter_label (14))

ARDOUR.LuaAPI.usleep (300000)
for _, p in ipairs ({ { 2, 1 }, { 14, 0 } }) do
	assert (ARDOUR.LuaAPI.set_processor_param (proc, p[1], p[2]), "set " .. p[1])
	local got = ARDOUR.LuaAPI.get_processor_param (proc, p[1])
	assert (math.abs (got - p[2]) < 1e-6, "row " .. p[1] .. " reads back " .. tostring (got))
end
ARDOUR.LuaAPI.usleep (300000)

-- Reference: the generator alone; then the reference replayed through the module.
local ref = track:bounce_range (0, frames, ARDOUR.InterThreadInfo (), proc, false, "reference")
assert (not ref:isnil (), "reference bounce")
track:playlist ():add_region (ref, Temporal.timepos_t (0), 1, false, 0, 0, false)
gen:deactivate ()
ARDOUR.LuaAPI.usleep (100000)
local out = track:bounce_range (0, frames, ARDOUR.InterThreadInfo (), proc, true, "processed")
assert (not out:isnil (), "processed bounce")

local mem = ARDOUR.DSP.DspShm (frames)
local function read_channel (region, ch)
	local rd = region:to_audioregion ():to_readable ()
	local got = rd:read (mem:to_float (0), 0, frames, ch)
	assert (got == frames, "read " .. got .. " of " .. frames .. " frames")
	local a = mem:to_float (0):array ()
	local t = {}
	for i = 1, frames do t[i] = a[i] end
	return t
end

local ok = true
for ch = 0, 1 do
	local x = read_channel (ref, ch)
	local y = read_channel (out, ch)
	local level, worst = 0, 0
	for i = skip + 1, frames - skip do
		level = math.max (level, math.abs (x[i]))
		worst = math.max (worst, math.abs (y[i] + x[i]))
	end
	print (string.format ("channel %d: input peak %.4f, largest |output + input| %.3g (%.2f LSB)",
	                      ch, level, worst, worst * 32768))
	if level < 0.05 or worst > 1 / 32768 then ok = false end
end

close_session ()
assert (ok, "phase inversion check failed")
print ("TANDOR VST2 SESSION PASSED")
