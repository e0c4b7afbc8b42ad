"""Plain text for the papers: words wrapped into lines, as the notices, the
copyright files and the package descriptions have them. Reads and writes
nothing."""


def wrap(words, width=72):
    """The words, joined by single spaces into lines of at most `width`
    characters (a longer word has a line of its own), with no line break
    after the last line."""
    lines = []
    line = ""
    for word in words:
        if line and len(line) + 1 + len(word) > width:
            lines.append(line)
            line = ""
        line = f"{line} {word}" if line else word
    lines.append(line)
    return "\n".join(lines)
