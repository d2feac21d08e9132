# Installs the Debian packages named as arguments that are missing. Sourced by tools/run and tools/test.
# A name with an architecture (wine32:i386) adds that architecture to dpkg first, when it must.
ensure_packages() {
  local missing=() arches=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  for p in "${missing[@]}"; do
    local arch=${p##*:}
    [ "$arch" = "$p" ] && continue
    [ "$arch" = "$(dpkg --print-architecture)" ] && continue
    dpkg --print-foreign-architectures | grep -qxF "$arch" || arches+=("$arch")
  done
  for arch in $(printf '%s\n' "${arches[@]}" | sort -u); do
    echo "Adding the $arch architecture"
    $sudo dpkg --add-architecture "$arch"
  done
  echo "Installing: ${missing[*]}"
  $sudo apt-get -o DPkg::Lock::Timeout=600 update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=600 install -y -qq \
    --no-install-recommends "${missing[@]}"
}

BUILD_PACKAGES=(g++ cmake ninja-build pkg-config libgtk-3-dev fonts-liberation)

# tools/make-disc: the Debian 11 build root, the 32-bit Windows cross build, the image, the
# picture (gdk-pixbuf), the pages' link check (lxml's HTML parser, tinycss2 for their CSS; gcc,
# pkg-config and libxml2's headers build the parser's filter, tools/disc/sax_filter.c) and --try
# (fuseiso mounts the image where the kernel has no ISO 9660 driver).
DISC_PACKAGES=(debootstrap xorriso binutils cmake ninja-build g++-mingw-w64-i686-win32 python3-gi
               gir1.2-gdkpixbuf-2.0 python3-lxml python3-tinycss2 gcc pkg-config libxml2-dev
               util-linux fuseiso)
