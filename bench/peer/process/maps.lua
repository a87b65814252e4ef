local m, t = {}, 0
for i = 0, 1000000 - 1 do m["k" .. tostring(i)] = i end
for i = 0, 1000000 - 1 do t = t + m["k" .. tostring(i)] end
print(t)
