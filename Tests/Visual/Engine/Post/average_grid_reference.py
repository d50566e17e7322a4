#!/usr/bin/env python3
"""Writes a generated linear RGB float picture and its 8x8 flash grid, computed with numpy.

usage: average_grid_reference.py <picture.f32> <grid.f32> <width> <height>
The picture is width x height x 3 float32, top row first; the grid is 128 float32 (64 luminances, then 64 red
shares, cells in row order)."""
import sys

import numpy as np

picture_path, grid_path, width, height = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
rng = np.random.default_rng(47)
y, x = np.mgrid[0:height, 0:width].astype(np.float64)
picture = np.stack([0.5 + 0.5 * np.sin(x / 7.0), (y / height) ** 2, rng.random((height, width)) * 1.3], axis=-1)
picture = picture.astype(np.float32)
picture.tofile(picture_path)

lum = np.zeros(64)
red = np.zeros(64)
for r in range(8):
    y0, y1 = r * height // 8, (r + 1) * height // 8
    sy = max(1, (y1 - y0) // 16)
    for c in range(8):
        x0, x1 = c * width // 8, (c + 1) * width // 8
        sx = max(1, (x1 - x0) // 16)
        cell = picture[y0 + sy // 2:y1:sy, x0 + sx // 2:x1:sx].astype(np.float64).reshape(-1, 3)
        if len(cell) == 0:
            continue
        mean = cell.mean(axis=0)
        lum[r * 8 + c] = np.clip(mean @ np.array([0.2126, 0.7152, 0.0722]), 0.0, 1.0)
        total = mean.sum()
        red[r * 8 + c] = 0.0 if total <= 0.0001 else mean[0] / total
np.concatenate([lum, red]).astype(np.float32).tofile(grid_path)
