-- wrk script of bench/server_load.sh. With WRK_BODY_FILE set, every request POSTs that file as
-- a form body; without it, wrk's plain GET is sent. Either way wrk's totals end up on one line
-- that the shell script reads.
local bodyFile = os.getenv("WRK_BODY_FILE")
if bodyFile and bodyFile ~= "" then
    local file = assert(io.open(bodyFile, "rb"))
    wrk.method = "POST"
    wrk.body = file:read("*a")
    file:close()
    wrk.headers["Content-Type"] = "application/x-www-form-urlencoded"
end

function done(summary, latency, requests)
    local e = summary.errors
    io.write(string.format(
        "WRK requests=%d bytes=%d duration_us=%d errors=%d p50_us=%d p99_us=%d\n",
        summary.requests, summary.bytes, summary.duration,
        e.connect + e.read + e.write + e.status + e.timeout,
        latency:percentile(50), latency:percentile(99)))
end
