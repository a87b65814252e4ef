local s = ""
for i = 0, 100000 - 1 do s = s .. "x" end
print(#s)
