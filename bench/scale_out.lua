-- wrk script of bench/scale_out.sh: every request POSTs one of the form bodies named in
-- WRK_BODY_FILES (space-separated), each connection's requests going round the list, so that the
-- reports spread over the rooms those bodies report to.
local bodies = {}
for path in string.gmatch(os.getenv("WRK_BODY_FILES") or "", "%S+") do
    local file = assert(io.open(path, "rb"))
    bodies[#bodies + 1] = file:read("*a")
    file:close()
end
assert(#bodies > 0, "WRK_BODY_FILES names no body")

local threads = 0
function setup(thread)
    thread:set("first", threads)
    threads = threads + 1
end

local requests = {}
local next = 0
function init(args)
    for i, body in ipairs(bodies) do
        requests[i] = wrk.format("POST", nil, {["Content-Type"] = "application/x-www-form-urlencoded"}, body)
    end
    next = first or 0
end

function request()
    next = next + 1
    return requests[next % #requests + 1]
end

-- The totals line is server_load.lua's (WRK_BODY_FILE unset, it sets nothing else).
dofile((debug.getinfo(1, "S").source:match("^@(.*/)") or "./") .. "server_load.lua")
