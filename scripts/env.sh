# Shared by the project's scripts: where the dependency cache and the compiler
# cache live (both outside the clone, so a fresh clone rebuilds in seconds).
export WEXHOLLOW_DEPS="${WEXHOLLOW_DEPS:-$HOME/.cache/wexhollow-deps}"
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/wexhollow-ccache}"
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-5G}"
# Paths inside the clone differ between clones: let ccache hash relative ones.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}"
export CCACHE_NOHASHDIR=1
