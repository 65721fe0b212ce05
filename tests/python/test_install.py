"""An installation under a temporary prefix (cmake --install BUILD --prefix DIR) stands on
its own: the module imports with only the prefix's site directory on the path, loads its
libraries from the prefix and streams the default virtual camera; the installed C example
builds against libze4c through pkg-config and runs; every installed header compiles by
itself; libze4c exports its C interfaces and nothing else."""
import json
import os
import re
import subprocess
import sys
import textwrap
from pathlib import Path

import pytest

import KorvaneDepthCamera

BUILD = Path(os.environ.get("KORVANE_BUILD_DIR") or Path(KorvaneDepthCamera.__file__).parents[1])


def run(command, **kwargs):
    result = subprocess.run(command, capture_output=True, text=True, timeout=120, **kwargs)
    assert result.returncode == 0, f"{command} failed:\n{result.stdout}\n{result.stderr}"
    return result.stdout


@pytest.fixture(scope="module")
def prefix(tmp_path_factory):
    prefix = tmp_path_factory.mktemp("prefix")
    run(["cmake", "--install", str(BUILD), "--prefix", str(prefix)])
    return prefix


def only_one(paths):
    paths = list(paths)
    assert len(paths) == 1, paths
    return paths[0]


def clean_env(**overrides):
    """The caller's environment without the build tree on any search path."""
    env = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "LD_LIBRARY_PATH", "PKG_CONFIG_PATH")}
    env.update(overrides)
    return env


def pkg_config_env(prefix):
    return clean_env(PKG_CONFIG_PATH=str(only_one(prefix.glob("lib/**/pkgconfig/ze4c.pc")).parent))


def test_module_imports_from_the_site_directory_alone_and_streams(prefix, tmp_path):
    package = only_one(prefix.glob("lib/python3*/dist-packages/KorvaneDepthCamera"))
    assert {"__init__.pyi", "py.typed"} <= {p.name for p in package.iterdir()}
    script = textwrap.dedent("""
        import json
        import KorvaneDepthCamera as K
        camera = K.KorvaneCamera()
        opened = camera.open(K.TOFConnect.USB)
        started = camera.start(K.TOFOutput.DEPTH)
        frame = camera.requestFrame(3000)
        depth = frame.getDepthData() if frame is not None else None
        camera.stop()
        camera.close()
        libraries = sorted({line.split()[-1] for line in open("/proc/self/maps")
                            if "korvane" in line or "ze4c" in line})
        print(json.dumps({"module": K.__file__, "opened": int(opened), "started": int(started),
                          "shape": None if depth is None else list(depth.shape),
                          "positive": None if depth is None else int((depth > 0).sum()),
                          "libraries": libraries}))
    """)
    elsewhere = tmp_path / "elsewhere"
    elsewhere.mkdir()
    report = json.loads(run([sys.executable, "-c", script], cwd=elsewhere,
                            env=clean_env(PYTHONPATH=str(package.parent))).splitlines()[-1])

    assert Path(report["module"]).parent == package
    assert (report["opened"], report["started"]) == (0, 0)
    assert report["shape"] == [180, 240]
    assert report["positive"] > 180 * 240 // 2
    # The run paths lead into the prefix: nothing comes from the build tree.
    assert any("libkorvane_evk_sdk" in lib for lib in report["libraries"]), report["libraries"]
    assert all(lib.startswith(str(prefix)) for lib in report["libraries"]), report["libraries"]


def test_c_example_builds_with_pkg_config_and_runs(prefix, tmp_path):
    example = only_one(prefix.glob("share/doc/*/examples/ze4c_example.c"))
    env = pkg_config_env(prefix)
    flags = run(["pkg-config", "--cflags", "--libs", "ze4c"], env=env).split()
    program = tmp_path / "ze4c_example"
    run(["cc", "-Wall", "-Werror", str(example), "-o", str(program), *flags], env=env)
    libdir = only_one(prefix.glob("lib/**/libze4c.so")).parent
    output = run([str(program)], cwd=tmp_path, env=clean_env(LD_LIBRARY_PATH=str(libdir)))
    assert output.strip(), "the example prints what it did"


def test_every_installed_header_compiles_by_itself(prefix, tmp_path):
    env = pkg_config_env(prefix)
    cflags = run(["pkg-config", "--cflags", "ze4c"], env=env).split()
    include_dir = Path(cflags[0].removeprefix("-I"))
    headers = sorted(p.relative_to(include_dir) for p in include_dir.rglob("*.h"))
    assert headers
    source = tmp_path / "include_one.cpp"
    for header in headers:
        source.write_text(f'#include "{header}"\n')
        run(["c++", "-std=c++17", "-fsyntax-only", "-Wall", "-Werror", *cflags, str(source)], env=env)


def test_libze4c_exports_only_c_interfaces(prefix):
    library = only_one(prefix.glob("lib/**/libze4c.so"))
    dynamic = run(["readelf", "--dynamic", "--wide", str(library)])
    assert re.search(r"\(SONAME\)\s+Library soname: \[libze4c\.so\.\d+\]", dynamic), dynamic
    symbols = [line.split()[-1] for line in run(["nm", "-D", "--defined-only", str(library)]).splitlines()]
    assert any(s.startswith("zetcorr") for s in symbols)
    assert [s for s in symbols if not re.match(r"(ZeSDK|zetcorr|zetpp)[A-Z]", s)] == []
