-- N sprites moving and bouncing: love . N FRAMES prints frames per second
-- over FRAMES frames after a short warm-up, then quits.
local count, frames, warm = 2000, 600, 30
local dots, image = {}, nil
local frame, start = 0, 0

function love.load(args)
    count = tonumber(args[1]) or count
    frames = tonumber(args[2]) or frames
    local data = love.image.newImageData(16, 16)
    data:mapPixel(function() return 1, 1, 1, 1 end)
    image = love.graphics.newImage(data)
    love.math.setRandomSeed(1)
    for i = 1, count do
        dots[i] = {x = love.math.random() * 624, y = love.math.random() * 464,
                   dx = love.math.random() * 4 - 2, dy = love.math.random() * 4 - 2}
    end
end

function love.update()
    for i = 1, count do
        local d = dots[i]
        d.x = d.x + d.dx
        d.y = d.y + d.dy
        if d.x < 0 or d.x > 624 then d.dx = -d.dx end
        if d.y < 0 or d.y > 464 then d.dy = -d.dy end
    end
    frame = frame + 1
    if frame == warm then start = love.timer.getTime() end
    if frame == warm + frames then
        print(string.format("fps %.1f", frames / (love.timer.getTime() - start)))
        love.event.quit()
    end
end

function love.draw()
    for i = 1, count do
        local d = dots[i]
        love.graphics.draw(image, d.x, d.y)
    end
end
