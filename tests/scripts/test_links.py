"""The documents' links: every relative link of README.md, CHANGELOG.md and
docs/*.md reaches a file, and its #anchor a heading of that file as GitHub
names it; every page of docs/ is reached from the README, and every picture
there is shown by a page."""
import os
import re
import unittest

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
DOCS = os.path.join(ROOT, "docs")

LINK = re.compile(r"!?\[(?:[^\[\]]|\[[^\]]*\])*\]\(([^()\s]+)(?:\s+\"[^\"]*\")?\)")
FENCE = re.compile(r"^\s*(```|~~~)")
HEADING = re.compile(r"^(#{1,6})\s+(.*?)\s*#*\s*$")


def documents():
    paths = [os.path.join(ROOT, name) for name in ("README.md", "CHANGELOG.md")
             if os.path.exists(os.path.join(ROOT, name))]
    return paths + sorted(os.path.join(DOCS, name) for name in os.listdir(DOCS) if name.endswith(".md"))


def prose_lines(text):
    """The lines outside fenced code blocks, inline code taken out."""
    fenced = False
    for line in text.splitlines():
        if FENCE.match(line):
            fenced = not fenced
            continue
        if not fenced:
            yield re.sub(r"`[^`]*`", "", line)


def slug(heading):
    """GitHub's anchor of a heading: its text as shown (no code marks, a
    link's text), lower case, without punctuation but - and _, blanks as -."""
    text = re.sub(r"\[([^\]]*)\]\([^)]*\)", r"\1", heading)
    text = re.sub(r"[`*]", "", text).strip().lower()
    text = re.sub(r"[^\w\- ]", "", text)
    return text.replace(" ", "-")


def anchors(text):
    """Every heading's anchor, a repeated one with -1, -2, ... as GitHub does."""
    seen = {}
    found = set()
    fenced = False
    for line in text.splitlines():
        if FENCE.match(line):
            fenced = not fenced
            continue
        heading = HEADING.match(line)
        if heading and not fenced:
            base = slug(heading.group(2))
            count = seen.get(base, 0)
            seen[base] = count + 1
            found.add(base if count == 0 else "%s-%d" % (base, count))
    return found


def links(text):
    """The targets of the links in the prose: "docs/x.md#anchor", "#anchor"."""
    return [target for line in prose_lines(text) for target in LINK.findall(line)]


def read(path):
    with open(path) as file:
        return file.read()


def broken_links(path):
    """The relative links of the document at path that reach no file or no heading, with why."""
    broken = []
    for target in links(read(path)):
        if re.match(r"^[a-z]+:", target):  # https:, mailto:
            continue
        file_part, _, anchor = target.partition("#")
        reached = os.path.normpath(os.path.join(os.path.dirname(path), file_part)) if file_part else path
        if not os.path.exists(reached):
            broken.append("%s: no such file" % target)
        elif anchor and reached.endswith(".md") and anchor not in anchors(read(reached)):
            broken.append("%s: no such heading in %s" % (target, os.path.relpath(reached, ROOT)))
    return broken


class Links(unittest.TestCase):
    def test_every_relative_link_reaches_a_file_and_its_heading(self):
        for path in documents():
            with self.subTest(document=os.path.relpath(path, ROOT)):
                self.assertEqual(broken_links(path), [])

    def test_every_page_and_picture_of_docs_is_reached_from_the_readme(self):
        reached, todo = set(), [os.path.join(ROOT, "README.md")]
        while todo:
            path = todo.pop()
            if path in reached or not os.path.exists(path):  # a broken link is the other test's to report
                continue
            reached.add(path)
            if path.endswith(".md"):
                for target in links(read(path)):
                    file_part = target.partition("#")[0]
                    if file_part and not re.match(r"^[a-z]+:", file_part):
                        todo.append(os.path.normpath(os.path.join(os.path.dirname(path), file_part)))
        unreached = [name for name in sorted(os.listdir(DOCS)) if os.path.join(DOCS, name) not in reached]
        self.assertEqual(unreached, [], "pages or pictures of docs/ that no link from the README reaches")

    def test_anchors_are_named_as_github_names_them(self):
        text = ("# The draw-call ramp\n## `./run.sh ramp`\n## Where the spread comes from\n"
                "## Reading the summary\n## Reading the summary\n```\n# not a heading\n```\n"
                "### A sitting's options: `./run.sh` and `./run.sh ab`\n## [Result files](result-files.md)\n")
        self.assertEqual(anchors(text), {"the-draw-call-ramp", "runsh-ramp", "where-the-spread-comes-from",
                                         "reading-the-summary", "reading-the-summary-1",
                                         "a-sittings-options-runsh-and-runsh-ab", "result-files"})
        self.assertEqual(links("See [a](docs/a.md#x), ![p](p.png) and `[not](b.md)`.\n```\n[no](c.md)\n```\n"),
                         ["docs/a.md#x", "p.png"])


if __name__ == "__main__":
    unittest.main()
