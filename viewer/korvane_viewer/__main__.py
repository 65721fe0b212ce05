"""Starts the viewer: opens the camera and serves the page (on localhost unless --host)."""
import argparse
import asyncio
import os
import signal
import sys
from pathlib import Path

from aiohttp import web

from . import __doc__ as package_doc
from .camera_session import CameraOptions, camera_choice
from .server import THREE_DIR, Viewer


def parse_arguments(argv):
    parser = argparse.ArgumentParser(prog="korvane_viewer", description=package_doc.splitlines()[0])
    parser.add_argument("--host", default="127.0.0.1",
                        help="address to serve on (default 127.0.0.1; 0.0.0.0 serves the network)")
    parser.add_argument("--port", type=int, default=8080, help="port (default 8080; 0 picks a free one)")
    camera_choice.add_camera_arguments(parser)
    parser.add_argument("--workdir", type=Path, default=Path("viewer_output"),
                        help="the camera's working directory: the 640 x 480 camera's configuration files and "
                             "calibration (cali.bin), and the recordings (default viewer_output)")
    parser.add_argument("--record-dir", default="recordings",
                        help="where the record button writes, relative to --workdir (default recordings)")
    parser.add_argument("--release-after", type=float, default=2.0,
                        help="seconds without any page after which the camera is released (default 2)")
    return parser.parse_args(argv)


def main(argv=None):
    args = parse_arguments(argv)
    if not (THREE_DIR / "build" / "three.module.js").is_file():
        sys.exit(f"viewer: three.js is missing from {THREE_DIR.parent}; tools/setup.sh installs it")
    # Named before moving into the working directory, where relative paths would change meaning.
    args.config = camera_choice.config_path(args)
    args.workdir.mkdir(parents=True, exist_ok=True)
    os.chdir(args.workdir)
    if args.config is None or args.config.is_file():  # a missing file is the camera's to report
        camera_choice.ensure_calibration(args.config)
    options = CameraOptions(args.connect, args.index, str(args.config) if args.config else None)
    viewer = Viewer(options, lambda width, height: camera_choice.intrinsics(args, width, height),
                    args.record_dir, args.release_after)
    sys.exit(asyncio.run(serve(viewer.application(), args.host, args.port)))


async def serve(app, host, port):
    """Serves until SIGINT or SIGTERM, then releases the camera; returns the exit status."""
    runner = web.AppRunner(app, handle_signals=False)
    await runner.setup()
    site = web.TCPSite(runner, host, port)
    try:
        await site.start()
    except OSError as error:  # the port is taken, or the address is not this machine's
        await runner.cleanup()
        reason = os.strerror(error.errno) if error.errno else str(error)
        print(f"viewer: cannot serve on {host} port {port}: {reason}", file=sys.stderr, flush=True)
        return 1
    for address in runner.addresses:
        print(f"viewer: serving http://{_url_host(address[0])}:{address[1]}/", flush=True)
    stop = asyncio.Event()
    loop = asyncio.get_running_loop()
    for signal_number in (signal.SIGINT, signal.SIGTERM):
        loop.add_signal_handler(signal_number, stop.set)
    await stop.wait()
    await runner.cleanup()
    print("viewer: stopped, camera released", flush=True)
    return 0


def _url_host(host):
    return f"[{host}]" if ":" in host else host


if __name__ == "__main__":
    main()
