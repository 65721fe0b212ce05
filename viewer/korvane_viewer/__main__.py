"""Starts the viewer: opens the camera and serves the page (on localhost unless --host)."""
import argparse
import asyncio
import signal
import sys

from aiohttp import web

from . import __doc__ as package_doc
from .camera_session import CameraOptions
from .intrinsics import DEFAULT_HFOV_DEG, choose_intrinsics, parse_intrinsics
from .server import THREE_DIR, Viewer


def parse_arguments(argv):
    parser = argparse.ArgumentParser(prog="korvane_viewer", description=package_doc.splitlines()[0])
    parser.add_argument("--host", default="127.0.0.1",
                        help="address to serve on (default 127.0.0.1; 0.0.0.0 serves the network)")
    parser.add_argument("--port", type=int, default=8080, help="port (default 8080; 0 picks a free one)")
    parser.add_argument("--connect", choices=["usb", "csi"], default="usb", help="connection (default usb)")
    parser.add_argument("--index", type=int, default=0, help="device index (CSI: /dev/videoN)")
    parser.add_argument("--config", help="camera configuration file of the USB adapter")
    parser.add_argument("--intrinsics", type=parse_intrinsics, metavar="FX,FY,CX,CY",
                        help="lens of the full sensor in pixels (default: the configuration's INTRINSICS, "
                             "else a pinhole of --hfov)")
    parser.add_argument("--hfov", type=float, default=DEFAULT_HFOV_DEG,
                        help=f"horizontal field of view in degrees without intrinsics (default {DEFAULT_HFOV_DEG:g})")
    parser.add_argument("--record-dir", default="recordings", help="where the record button writes (default recordings)")
    parser.add_argument("--release-after", type=float, default=2.0,
                        help="seconds without any page after which the camera is released (default 2)")
    return parser.parse_args(argv)


def main(argv=None):
    args = parse_arguments(argv)
    if not (THREE_DIR / "build" / "three.module.js").is_file():
        sys.exit(f"viewer: three.js is missing from {THREE_DIR.parent}; tools/setup.sh installs it")
    options = CameraOptions(args.connect, args.index, args.config)
    viewer = Viewer(options, lambda device: choose_intrinsics(device, args.intrinsics, args.config, args.hfov),
                    args.record_dir, args.release_after)

    asyncio.run(serve(viewer.application(), args.host, args.port))


async def serve(app, host, port):
    """Serves until SIGINT or SIGTERM, then releases the camera and returns."""
    runner = web.AppRunner(app, handle_signals=False)
    await runner.setup()
    site = web.TCPSite(runner, host, port)
    await site.start()
    for address in runner.addresses:
        print(f"viewer: serving http://{_url_host(address[0])}:{address[1]}/", flush=True)
    stop = asyncio.Event()
    loop = asyncio.get_running_loop()
    for signal_number in (signal.SIGINT, signal.SIGTERM):
        loop.add_signal_handler(signal_number, stop.set)
    await stop.wait()
    await runner.cleanup()
    print("viewer: stopped, camera released", flush=True)


def _url_host(host):
    return f"[{host}]" if ":" in host else host


if __name__ == "__main__":
    main()
