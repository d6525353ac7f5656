-- wrk script for bench/exporter-load: probes the demo stations through the exporter and counts
-- every answer that is not 200 with omba_probe_success 1 as a failure.
local threads = {}

function setup(thread)
  table.insert(threads, thread)
end

function init(args)
  stations = {"351266000398976", "351266000398977", "351266000398978"}
  counter, failed = 0, 0
end

function request()
  counter = counter + 1
  return wrk.format("GET", "/probe?imei=" .. stations[counter % #stations + 1])
end

function response(status, headers, body)
  if status ~= 200 or not body:find("\nomba_probe_success 1\n", 1, true) then failed = failed + 1 end
end

function done(summary, latency, requests)
  local bad = 0
  for _, thread in ipairs(threads) do bad = bad + thread:get("failed") end
  local e = summary.errors
  io.write(string.format("probes %d, %.0f per second; latency p50 %.2f ms, p90 %.2f ms, p99 %.2f ms, max %.2f ms\n",
    summary.requests, summary.requests / (summary.duration / 1e6),
    latency:percentile(50) / 1000, latency:percentile(90) / 1000, latency:percentile(99) / 1000, latency.max / 1000))
  io.write(string.format("failed probes: %d; socket errors: connect %d, read %d, write %d, timeout %d\n",
    bad, e.connect, e.read, e.write, e.timeout))
  if bad > 0 or e.connect + e.read + e.write + e.timeout > 0 then io.write("LOAD FAILED\n") else io.write("LOAD OK\n") end
end
