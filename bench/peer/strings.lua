local t0 = os.clock()
local s = ""
for i = 0, 100000 - 1 do s = s .. "x" end
io.write(string.format("%.3f %s\n", (os.clock() - t0) * 1000, #s))
