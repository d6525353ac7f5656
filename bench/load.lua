-- wrk script: polls the demo feed for the preset station, half with the right company and half
-- with a wrong one, and counts any answer that is neither 200 nor 403. No answer at all fails too.
local threads = {}

function setup(thread)
  table.insert(threads, thread)
end

function init(args)
  good = "/feed/CurrentValues.aspx?cc=OMBA&up=084E0343A0486FF05530DF6C705C8BB4&imei=351266000398976"
  refused = "/feed/CurrentValues.aspx?cc=ALTRA&up=084E0343A0486FF05530DF6C705C8BB4&imei=351266000398976"
  counter, unexpected = 0, 0
end

function request()
  counter = counter + 1
  return wrk.format("GET", counter % 2 == 0 and good or refused)
end

function response(status, headers, body)
  if status ~= 200 and status ~= 403 then unexpected = unexpected + 1 end
end

function done(summary, latency, requests)
  local bad = 0
  for _, thread in ipairs(threads) do bad = bad + thread:get("unexpected") end
  local e = summary.errors
  io.write(string.format("requests %d, %.0f per second; latency p50 %.2f ms, p90 %.2f ms, p99 %.2f ms, max %.2f ms\n",
    summary.requests, summary.requests / (summary.duration / 1e6),
    latency:percentile(50) / 1000, latency:percentile(90) / 1000, latency:percentile(99) / 1000, latency.max / 1000))
  io.write(string.format("answers other than 200 or 403: %d; socket errors: connect %d, read %d, write %d, timeout %d\n",
    bad, e.connect, e.read, e.write, e.timeout))
  if summary.requests == 0 or bad > 0 or e.connect + e.read + e.write + e.timeout > 0 then io.write("LOAD FAILED\n") else io.write("LOAD OK\n") end
end
