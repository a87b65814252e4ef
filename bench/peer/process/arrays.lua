local t = 0
for r = 1, 330 do
  local a = {}
  for i = 0, 30000 - 1 do a[i] = i * 2 end
  for i = 0, 30000 - 1 do t = t + a[i] end
end
print(t)
