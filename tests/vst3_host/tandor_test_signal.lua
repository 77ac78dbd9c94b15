ardour {
	["type"]    = "dsp",
	name        = "Tandor Test Signal",
	category    = "Utility",
	license     = "MIT",
	author      = "NOLK Tandor tests",
	description = [[Stereo test signal: 441 Hz and 3001 Hz on the left, 1303 Hz on the right, well below full scale]]
}

function dsp_ioconfig ()
	return { { audio_in = 2, audio_out = 2 } }
end

local rate = 48000
local pos = 0

function dsp_init (r)
	rate = r
end

function dsp_run (ins, outs, n_samples)
	local l = outs[1]:array ()
	local r = outs[2]:array ()
	for s = 1, n_samples do
		local t = (pos + s - 1) / rate
		l[s] = 0.25 * math.sin (2 * math.pi * 441 * t) + 0.1 * math.sin (2 * math.pi * 3001 * t)
		r[s] = 0.2 * math.sin (2 * math.pi * 1303 * t)
	end
	pos = pos + n_samples
end
