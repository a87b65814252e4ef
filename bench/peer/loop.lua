local t = os.clock()
local s = 0
for i = 0, 10000000 - 1 do s = s + (i * i) % 7 end
io.write(string.format("%.3f %s\n", (os.clock() - t) * 1000, s))
