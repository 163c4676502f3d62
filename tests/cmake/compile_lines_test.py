"""Checks the build's compile lines for the clone's own paths: the compiler
cache rewrites them where they name files (-I, the source, the outputs) and
nowhere else, so a path of the clone anywhere else on a line makes that
object differ between two clones. Each compile of the clone's files must also
map __FILE__ to a relative path, or a unity batch, which includes its sources
by absolute path, names the clone wherever a macro uses the file's name.

    compile_lines_test.py <compile_commands.json> <source folder> <build folder>
"""
import json
import shlex
import sys

commands_file, source, build = (path.rstrip("/") for path in sys.argv[1:4])
prefix_map = f"-fmacro-prefix-map={source}/="
# Options whose next word is a file the cache rewrites or does not hash.
file_options = {"-I", "-isystem", "-iquote", "-o", "-c", "-MF", "-MT", "-MQ"}

with open(commands_file, encoding="utf-8") as f:
    entries = json.load(f)
problems = []
for entry in entries:
    words = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
    name = entry["file"]
    if name.startswith((source + "/", build + "/")) and prefix_map not in words:
        problems.append(f"{name}: no {prefix_map}")
    after_file_option = False
    for word in words[1:]:
        if after_file_option:
            after_file_option = False
            continue
        if word in file_options:
            after_file_option = True
            continue
        if word in (prefix_map, name) or word.startswith(("-I", "-isystem")):
            continue
        if source in word or build in word:
            problems.append(f"{name}: {word}")

if not entries:
    sys.exit(f"compile lines: {commands_file} lists no compile")
for problem in problems[:20]:
    print(f"compile lines: {problem}")
if problems:
    sys.exit(f"compile lines: {len(problems)} places where a path of the clone reaches a compile line "
             f"(give a test program its folders through tests/support/build_folders.h)")
print(f"compile lines: {len(entries)} compiles, none with a path of the clone beyond the files it names")
