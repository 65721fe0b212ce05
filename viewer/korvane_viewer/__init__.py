"""Live viewer of a Korvane depth camera in the browser: depth, amplitude, confidence, the
point cloud and the camera's controls, served by the machine the camera is attached to.

    python3 -m korvane_viewer [--host ADDRESS] [--port N] [--camera vga|vga-single|hqvga]
                              [--config FILE] [--connect usb|csi] [--index N] [--workdir DIR]
"""
