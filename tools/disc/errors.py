"""The one error of the disc tool: a line for the disc author and the status to end with."""

FAILED = 1  # a step failed; the image at -o is as it was
REFUSED = 2  # the arguments or the content are at fault; nothing was built


class DiscError(Exception):
    def __init__(self, status: int, message: str) -> None:
        super().__init__(message)
        self.status = status


def refuse(message: str) -> DiscError:
    return DiscError(REFUSED, message)


def fail(message: str) -> DiscError:
    return DiscError(FAILED, message)
