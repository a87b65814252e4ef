local t0 = os.clock()
local t = 0
for r = 1, 33 do
  local a = {}
  for i = 0, 30000 - 1 do a[i] = i * 2 end
  for i = 0, 30000 - 1 do t = t + a[i] end
end
io.write(string.format("%.3f %s\n", (os.clock() - t0) * 1000, t))
