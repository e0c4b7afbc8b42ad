"""What the .deb's copyright file states of the third-party code that a
Linux program links, and what the components record names as its holders:
the holders and licences of the stanzas that cover the linked source files
in a package's machine-readable copyright file (DEP-5), or of a free-text
copyright file as FREE_TEXT finds them. Reads the packages' copyright
files; writes nothing."""

import re
from dataclasses import dataclass
from pathlib import Path

from debian import copyright as dep5

from . import Failure, licences

# How the .deb's copyright file (DEP-5) states the third-party code that a
# Linux program links. Where the component's own copyright file is
# machine-readable (musl's), its stanzas that cover the source files the
# program links (the record's `sources`) give their holders and licences,
# as they give the notices theirs; MIT is named Expat, as hello's own
# licence is, and any other licence keeps its name there and its text from
# there. Where it is free text (GCC's), FREE_TEXT below gives the licence's
# short name and a regular expression whose first group finds the holders;
# GCC's runtime exception is quoted from that file, and the GPL it adds to
# is referred to in /usr/share/common-licenses.
DEP5_NAMES = {"MIT": "Expat"}


@dataclass(frozen=True)
class FreeText:
    """How to state a component whose copyright file is free text."""
    license: str                # its DEP-5 short name
    holders: str                # a regular expression: its first group, the holders
    exception: str              # a regular expression: its first group, the licence's exception
    preamble: str               # what the licence paragraph says before the exception


FREE_TEXT = {
    "gcc": FreeText(
        license="GPL-3+ with GCC-Runtime-Library-3.1 exception",
        holders=r"\nGCC is Copyright \(C\) ([^\n]+(?:\n[^\n]+)*)\n\n",
        exception=r"\n(GCC RUNTIME LIBRARY EXCEPTION\n.*requirements of the license of GCC\.)\n",
        preamble="""\
This library is free software: you can redistribute it and/or modify it
under the terms of the GNU General Public License as published by the Free
Software Foundation, either version 3 of the License, or (at your option)
any later version, with the GCC Runtime Library Exception, version 3.1,
below.

On Debian systems, the complete text of the GNU General Public License
version 3 can be found in `/usr/share/common-licenses/GPL-3'."""),
}


@dataclass
class Statement:
    """What the program's stanza of the copyright file gathers, in order,
    each once: its holders, its licences' short names, and the licence
    paragraphs that follow hello's own."""
    holders: list
    names: list
    texts: list                 # debian.copyright.License
    exceptions: dict            # a free-text licence's short name: its exception's text


def stanzas(path, copyright, sources, statement, texts=True):
    """Adds to `statement` what the stanzas of the machine-readable copyright
    file `copyright` (read from `path`) that cover `sources` ask, the last
    one that matches each winning, as in DEP-5, MIT named Expat: each
    stanza's holders and licence names, and the text of each licence not
    yet there but Expat, as that file gives it. A stanza that asks nothing
    (public domain) adds no holder and no name. Returns the names of this
    file's licences alone. Without `texts`, it takes no licence's text."""
    stanzas = licences.stanzas(copyright)
    winners = {}
    for source in sources:
        winner = licences.covering(stanzas, source)
        if winner is None:
            raise Failure(f"no stanza of {path} covers {source}, which the program links")
        winners[winner.at] = winner
    own = []
    for at in sorted(winners):
        stanza = winners[at]
        if " or " in stanza.license:
            raise Failure(f"{path} offers a choice, {stanza.license}, for a file the program "
                          "links: say in release/hello_release/copyrights.py which one it takes")
        asks = False
        for word in re.split(r" +and +", stanza.license):
            spdx = licences.spdx(word, f"a stanza of {path}")
            if not spdx:
                continue  # asks nothing
            asks = True
            name = DEP5_NAMES.get(spdx, word)
            if name not in own:
                own.append(name)
            if name in statement.names:
                continue
            statement.names.append(name)
            if name == "Expat" or not texts:
                continue  # hello's own text, or none asked for
            text = next((paragraph.license.text for paragraph in copyright.all_license_paragraphs()
                         if paragraph.license.synopsis.strip() == word and paragraph.license.text),
                        None)
            if text is None:
                raise Failure(f"{path} has no text of {word}: no paragraph 'License: {word}' "
                              "followed by it")
            statement.texts.append(dep5.License(word, text))
        if asks:
            for holder in stanza.holders:
                if holder and holder not in statement.holders:
                    statement.holders.append(holder)
    return own


def free_text(component, path, statement, texts=True):
    """Adds to `statement` what the free-text copyright file `path` of
    `component` says, as FREE_TEXT finds it (without `texts`, not its
    licence's exception). Returns its licence's name."""
    free = FREE_TEXT.get(component.name)
    if free is None:
        raise Failure(f"the program holds {component.name}, whose {path} is not machine-readable, "
                      "and the table of copyright holders in release/hello_release/copyrights.py "
                      "lacks it: add its licence and holders, after reading that file")
    statement.names.append(free.license)
    text = Path(path).read_text(encoding="utf-8")
    found = re.search(free.holders, text)
    if not found:
        raise Failure(f"{path} does not name {component.name}'s holders as "
                      f"release/hello_release/copyrights.py expects ('{free.holders}')")
    # A line break in prose does not begin another holder.
    holders = found.group(1).replace("\n", " ")
    if holders not in statement.holders:
        statement.holders.append(holders)
    if texts and free.license not in statement.exceptions:
        found = re.search(free.exception, text, re.DOTALL)
        if not found:
            raise Failure(f"{path} has no text of {component.name}'s licence exception")
        statement.exceptions[free.license] = found.group(1)
    return free.license


def holders(component, copyrights):
    """The holders of the copyright in what a program links of `component`
    (components.Component), from its packages' copyright files
    `copyrights`, as the .deb's copyright file names them: those of the
    stanzas that cover its linked source files, or a free-text file's as
    FREE_TEXT finds them."""
    statement = Statement(holders=[], names=[], texts=[], exceptions={})
    for path in copyrights:
        parsed = licences.copyright_file(path)
        if parsed:
            stanzas(path, parsed, component.sources, statement, texts=False)
        else:
            free_text(component, path, statement, texts=False)
    return tuple(statement.holders)
