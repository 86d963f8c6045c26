# Helpers for the setup scripts of the end-to-end cases, which source it:
#   source "$REPO_DIR/tests/e2e/lib.sh"

# A small tune program: a BASIC line "10 SYS4109" and an RTS, as printf
# writes it.
tune_bytes='\x01\x10\x0b\x10\x0a\x00\x9e4109\x00\x00\x00\x60'

# tune PATH...: that tune program at every path named, with the folders
# above it.
tune() {
  local path
  for path in "$@"; do
    mkdir -p "$(dirname "$path")"
    printf "$tune_bytes" > "$path"
  done
}
