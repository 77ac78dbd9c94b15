-- Headless Ardour session: a stereo track with the test-signal generator and
-- NOLK Tandor behind it. Every stage is switched off except phase inversion
-- with "Phase Inv" on, so the Engine must give output = -input (16-bit
-- quantised). The generator output is bounced first as the reference, then
-- replayed from the playlist through the plug-in and bounced again (the
-- region's short fades at both ends are left out of the comparison).
-- Environment: TANDOR_SESSION_DIR, TANDOR_RATE, TANDOR_LATENCY.

local dir = assert (os.getenv ("TANDOR_SESSION_DIR"), "TANDOR_SESSION_DIR")
local rate = math.tointeger (tonumber (os.getenv ("TANDOR_RATE") or "48000"))
local want_latency = tonumber (os.getenv ("TANDOR_LATENCY") or "-1")
local frames = rate        -- one second
local skip = rate // 10    -- stage cross-fades, filter start-up, region fades
local limit_db = -50       -- resampling and 16-bit quantisation stay far below

assert (create_session (dir, "tandor", rate), "create_session")
local track = Session:new_audio_track (2, 2, nil, 1, "strip", ARDOUR.PresentationInfo.max_order,
                                       ARDOUR.TrackMode.Normal, false):front ()
assert (not track:isnil (), "track")

local gen = ARDOUR.LuaAPI.new_luaproc (Session, "Tandor Test Signal")
assert (not gen:isnil (), "test-signal generator not found")
track:add_processor_by_index (gen, 0, nil, true)

local proc = ARDOUR.LuaAPI.new_plugin (Session, "NOLK Tandor", ARDOUR.PluginType.VST3, "")
assert (not proc:isnil (), "NOLK Tandor not found (scan or VST3_PATH)")
track:add_processor_by_index (proc, 1, nil, true)
local plug = proc:to_insert ():plugin (0)

local function param_index (label)
	for i = 0, plug:parameter_count () - 1 do
		if plug:parameter_label (i) == label then return i end
	end
	error ("no parameter " .. label)
end

local function set_param (label, value)
	local i = param_index (label)
	assert (ARDOUR.LuaAPI.set_processor_param (proc, i, value), "set " .. label)
	local got = ARDOUR.LuaAPI.get_processor_param (proc, i)
	assert (math.abs (got - value) < 1e-6, label .. " reads back " .. tostring (got))
end

-- Let the session run before touching parameters, then let it settle.
ARDOUR.LuaAPI.usleep (300000)
for _, label in ipairs ({ "Gain On", "Width On", "Bass On", "Bal On", "EQ On", "LP On", "HP On",
                          "Trans On", "Comp On", "Gate On", "Max On" }) do
	set_param (label, 0)
end
set_param ("Phase On", 1)
set_param ("Phase Inv", 1)
ARDOUR.LuaAPI.usleep (300000)

local latency = proc:signal_latency ()
print ("reported latency", latency)
if want_latency >= 0 then
	assert (latency == want_latency, "latency " .. latency .. ", expected " .. want_latency)
end

-- Reference: the generator alone (bounce up to the plug-in, excluding it).
local ref = track:bounce_range (0, frames, ARDOUR.InterThreadInfo (), proc, false, "reference")
assert (not ref:isnil (), "reference bounce")
-- Replay the reference through the plug-in.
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

-- Residual of out + ref delayed by lag, relative to the reference, in dB.
local function residual_db (x, y, lag)
	local e, s = 0, 0
	for i = skip + lag + 1, frames - skip do
		local d = y[i] + x[i - lag]
		e = e + d * d
		s = s + x[i - lag] * x[i - lag]
	end
	return 10 * math.log (e / s, 10)
end

local ok = true
for ch = 0, 1 do
	local x = read_channel (ref, ch)
	local y = read_channel (out, ch)
	local level = 0
	for i = skip + 1, frames - skip do level = level + x[i] * x[i] end
	assert (level / (frames - 2 * skip) > 1e-3, "reference is silent")
	-- The host may or may not compensate the reported latency.
	local best_lag, best = nil, math.huge
	for _, lag in ipairs ({ 0, latency }) do
		local r = residual_db (x, y, lag)
		print (string.format ("channel %d: output + input delayed by %d: %.1f dB", ch, lag, r))
		if r < best then best, best_lag = r, lag end
	end
	if best >= limit_db then
		print (string.format ("channel %d: output is not -input (best %.1f dB)", ch, best))
		ok = false
	else
		print (string.format ("channel %d: output = -input, delayed by %d in the bounce", ch, best_lag))
	end
end

close_session ()
assert (ok, "phase inversion check failed")
print ("TANDOR SESSION PASSED")
