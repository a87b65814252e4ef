-- The peer of the empty game: start, then quit before the first frame.
function love.load()
    love.event.quit()
end
