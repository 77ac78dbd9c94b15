-- Shared by the headless Ardour session scripts of the three plug-in formats
-- (tests/vst3_host, tests/vst2, tests/lv2): the session with its stereo track,
-- the generator and the plug-in on it, parameters set and read back, the
-- reference bounce replayed through the plug-in and the phase-inversion check.
-- A script loads it with
--   local here = debug.getinfo (1, "S").source:match ("^@(.*/)")
--   local S = dofile (here .. "<path from the script's folder>/ardour_session_lib.lua")

local S = {}

-- Every stage switch but "Phase On".
S.stage_switches = { "Gain On", "Width On", "Bass On", "Bal On", "EQ On", "LP On", "HP On",
                     "Trans On", "Comp On", "Gate On", "Max On" }

-- The session folder, the session rate (48000 unless given) and the latency
-- the plug-in must report (-1: any), from TANDOR_SESSION_DIR, TANDOR_RATE and
-- TANDOR_LATENCY.
function S.session_env ()
	local dir = assert (os.getenv ("TANDOR_SESSION_DIR"), "TANDOR_SESSION_DIR")
	local rate = math.tointeger (tonumber (os.getenv ("TANDOR_RATE") or "48000"))
	local want_latency = tonumber (os.getenv ("TANDOR_LATENCY") or "-1")
	return dir, rate, want_latency
end

-- A new session at rate holding one stereo track, "strip".
function S.new_session (dir, name, rate)
	assert (create_session (dir, name, rate), "create_session")
	local track = Session:new_audio_track (2, 2, nil, 1, "strip", ARDOUR.PresentationInfo.max_order,
	                                       ARDOUR.TrackMode.Normal, false):front ()
	assert (not track:isnil (), "track")
	return track
end

-- The Lua DSP generator `name` as the track's first processor.
function S.add_generator (track, name)
	local gen = ARDOUR.LuaAPI.new_luaproc (Session, name)
	assert (not gen:isnil (), name .. " not found")
	track:add_processor_by_index (gen, 0, nil, true)
	return gen
end

-- The plug-in `id` of `type` behind the generator; `where` says where the
-- host looks for it. Returns the processor and its plug-in.
function S.add_plugin (track, id, type, where)
	local proc = ARDOUR.LuaAPI.new_plugin (Session, id, type, "")
	assert (not proc:isnil (), "NOLK Tandor not found (" .. where .. ")")
	track:add_processor_by_index (proc, 1, nil, true)
	return proc, proc:to_insert ():plugin (0)
end

-- Index of the parameter labelled label, counted over all parameters.
function S.find_param (plug, label)
	for i = 0, plug:parameter_count () - 1 do
		if plug:parameter_label (i) == label then return i end
	end
	error ("no parameter " .. label)
end

-- Sets parameter i of the processor and checks that it reads back.
function S.set_param (proc, i, value, what)
	assert (ARDOUR.LuaAPI.set_processor_param (proc, i, value), "set " .. what)
	local got = ARDOUR.LuaAPI.get_processor_param (proc, i)
	assert (math.abs (got - value) < 1e-6, what .. " reads back " .. tostring (got))
end

-- Fails unless the reported latency is want (want < 0: any); returns it.
function S.check_latency (proc, want)
	local latency = proc:signal_latency ()
	print ("reported latency", latency)
	if want >= 0 then
		assert (latency == want, "latency " .. latency .. ", expected " .. want)
	end
	return latency
end

-- Bounces the generator alone (up to the plug-in, excluding it) as the
-- reference, puts it on the playlist and switches the generator off, so the
-- next bounce replays the reference through the plug-in.
function S.bounce_reference (track, proc, gen, frames)
	local ref = track:bounce_range (0, frames, ARDOUR.InterThreadInfo (), proc, false, "reference")
	assert (not ref:isnil (), "reference bounce")
	track:playlist ():add_region (ref, Temporal.timepos_t (0), 1, false, 0, 0, false)
	gen:deactivate ()
	ARDOUR.LuaAPI.usleep (100000)
	return ref
end

-- Bounces the track through the plug-in into a region called name.
function S.bounce (track, proc, frames, name)
	local out = track:bounce_range (0, frames, ARDOUR.InterThreadInfo (), proc, true, name)
	assert (not out:isnil (), name .. " bounce")
	return out
end

-- The first frames of channel ch of region, as a Lua array.
function S.read_channel (region, ch, frames)
	local mem = ARDOUR.DSP.DspShm (frames)
	local rd = region:to_audioregion ():to_readable ()
	local got = rd:read (mem:to_float (0), 0, frames, ch)
	assert (got == frames, "read " .. got .. " of " .. frames .. " frames")
	local a = mem:to_float (0):array ()
	local t = {}
	for i = 1, frames do t[i] = a[i] end
	return t
end

-- Residual of y + x delayed by lag over skip .. frames - skip, relative to x, in dB.
local function residual_db (x, y, lag, frames, skip)
	local e, s = 0, 0
	for i = skip + lag + 1, frames - skip do
		local d = y[i] + x[i - lag]
		e = e + d * d
		s = s + x[i - lag] * x[i - lag]
	end
	return 10 * math.log (e / s, 10)
end

-- True when both channels of out are -ref, undelayed or delayed by latency
-- (the host may or may not compensate it), below limit_db; the first and last
-- skip frames (stage cross-fades, filter start-up, region fades) are left out.
function S.phase_inverted (ref, out, frames, skip, latency, limit_db)
	local ok = true
	for ch = 0, 1 do
		local x = S.read_channel (ref, ch, frames)
		local y = S.read_channel (out, ch, frames)
		local level = 0
		for i = skip + 1, frames - skip do level = level + x[i] * x[i] end
		assert (level / (frames - 2 * skip) > 1e-3, "reference is silent")
		local best_lag, best = nil, math.huge
		for _, lag in ipairs ({ 0, latency }) do
			local r = residual_db (x, y, lag, frames, skip)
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
	return ok
end

return S
