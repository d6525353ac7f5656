# Whether a feed address is configured, as the programs themselves read the settings: asked of
# ombatelvoraxml-query --show-settings, never guessed by the script. Source it:
#   . scripts/lib/feed-settings.sh
#   if feed_configured build/release/cli/ombatelvoraxml-query; then ...
#
# feed_configured QUERY_PROGRAM returns 0 when the settings file's FeedBaseAddress or
# OMBATELVORAXML_FEED_BASE_ADDRESS gives the address, 1 when a query would go to the built-in
# one, and 2 when the program could not tell. The settings' warnings reach standard error.

feed_configured() {
  local shown
  shown=$("$1" --show-settings) || return 2
  grep -q '^feed address: ' <<<"$shown" || return 2
  ! grep -q '^feed address: .* (built-in)$' <<<"$shown"
}
