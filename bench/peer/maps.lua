local t0 = os.clock()
local m, t = {}, 0
for i = 0, 200000 - 1 do m["k" .. tostring(i)] = i end
for i = 0, 200000 - 1 do t = t + m["k" .. tostring(i)] end
m = nil
io.write(string.format("%.3f %s\n", (os.clock() - t0) * 1000, t))
