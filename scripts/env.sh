# Shared by the project's scripts: where the dependency cache and the compiler
# cache live. Both are outside the clone, so a fresh clone on a machine that
# has built before finds nearly every object in the compiler cache; it still
# makes again what scripts make (the fixtures, voices and lexicons) and links
# the programs, which the README times.
export WEXHOLLOW_DEPS="${WEXHOLLOW_DEPS:-$HOME/.cache/wexhollow-deps}"
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/wexhollow-ccache}"
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-5G}"
# Paths inside the clone differ between clones: let ccache hash relative ones.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}"
export CCACHE_NOHASHDIR=1
# The fixture scripts' Python environment, keyed by its requirements and the
# llama.cpp tree whose gguf-py it carries.
WEXHOLLOW_LLAMA_TAG=v0.4.0
WEXHOLLOW_PYENV_KEY=$( (cat "$(dirname "${BASH_SOURCE[0]}")/python-requirements.txt"; echo "$WEXHOLLOW_LLAMA_TAG") | sha256sum | cut -c1-12)
export WEXHOLLOW_PYENV="$WEXHOLLOW_DEPS/pyenv-$WEXHOLLOW_PYENV_KEY"
