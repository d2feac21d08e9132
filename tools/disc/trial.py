"""make-disc --try: a built image mounted read-only as a desktop mounts it, and the menu started
from it as each system would."""

from __future__ import annotations

from pathlib import Path


def try_image(image: Path) -> int:
    raise NotImplementedError
