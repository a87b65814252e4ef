local function fib(n)
  if n < 2 then return n end
  return fib(n - 1) + fib(n - 2)
end
local t = os.clock()
local r = fib(27)
io.write(string.format("%.3f %s\n", (os.clock() - t) * 1000, r))
