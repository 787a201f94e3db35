# SPDX-License-Identifier: GPL-3.0-or-later
"""Measures the contrast of text on screen: the page says where its texts are (TEXT_BOXES), a
screenshot gives the pixels (grab), and in each text box the most common colour is the
background and the pixel that differs most from it is the text (measure). Ratios are WCAG 2's.
"""

import subprocess
from collections import Counter

# Every visible text of the sheet with its box on screen, clipped by the boxes that scroll or
# hide their overflow. Text marked aria-hidden is decoration. A text field shows its value or,
# when empty, its placeholder.
TEXT_BOXES = """
const sheet = document.querySelector('main.sheet');
const boxes = [];
function visibleBox(element, rect) {
  let box = {left: rect.left, top: rect.top, right: rect.right, bottom: rect.bottom};
  for (let node = element; node && node !== document.documentElement; node = node.parentElement) {
    const style = getComputedStyle(node);
    if (style.overflowX !== 'visible' || style.overflowY !== 'visible') {
      const clip = node.getBoundingClientRect();
      box = {left: Math.max(box.left, clip.left), top: Math.max(box.top, clip.top),
             right: Math.min(box.right, clip.right), bottom: Math.min(box.bottom, clip.bottom)};
    }
  }
  box.right = Math.min(box.right, innerWidth);
  box.bottom = Math.min(box.bottom, innerHeight);
  return box;
}
function add(element, rect, text) {
  const style = getComputedStyle(element);
  if (style.visibility !== 'visible' || Number(style.opacity) === 0) return;
  const box = visibleBox(element, rect);
  // A line cut by a scrolling list is not one the user reads whole.
  if (box.bottom - box.top < 0.8 * rect.height || box.right - box.left < 4) return;
  boxes.push({text: text.slice(0, 40), size: parseFloat(style.fontSize), weight: Number(style.fontWeight) || 400,
              left: box.left, top: box.top, right: box.right, bottom: box.bottom});
}
const walker = document.createTreeWalker(sheet, NodeFilter.SHOW_TEXT);
for (let node = walker.nextNode(); node; node = walker.nextNode()) {
  const element = node.parentElement;
  if (!node.textContent.trim() || element.closest('[aria-hidden="true"], .live, textarea')) continue;
  const range = document.createRange();
  range.selectNodeContents(node);
  for (const rect of range.getClientRects()) add(element, rect, node.textContent.trim());
}
// A field's box spans its first line of text only, so that a selection's fill, where there is
// one, is the box's background.
const measuring = document.createElement('canvas').getContext('2d');
for (const field of sheet.querySelectorAll('textarea, input')) {
  const style = getComputedStyle(field);
  const rect = field.getBoundingClientRect();
  const shown = field.value || field.placeholder;
  measuring.font = `${style.fontStyle} ${style.fontWeight} ${style.fontSize} ${style.fontFamily}`;
  const room = rect.width - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
  const inner = new DOMRect(rect.left + parseFloat(style.paddingLeft), rect.top + parseFloat(style.paddingTop),
                            Math.min(room, Math.ceil(measuring.measureText(shown).width)),
                            parseFloat(style.lineHeight) || rect.height);
  add(field, inner, shown);
}
return boxes;
"""


class Image:
    """A screenshot as rows of (red, green, blue) pixels."""

    def __init__(self, width, height, data):
        self.width, self.height, self.data = width, height, data

    def pixel(self, x, y):
        at = 3 * (y * self.width + x)
        return tuple(self.data[at:at + 3])


def grab(x, y, width, height):
    """The screen's pixels in a rectangle, as the user sees them (composited)."""
    raw = subprocess.run(["import", "-silent", "-window", "root", "-crop", f"{width}x{height}+{x}+{y}",
                          "-depth", "8", "ppm:-"], check=True, capture_output=True).stdout
    fields, at = [], 0
    while len(fields) < 4:  # P6, width, height, maximum, each followed by white space
        while raw[at:at + 1].isspace():
            at += 1
        end = at
        while not raw[end:end + 1].isspace():
            end += 1
        fields.append(raw[at:end])
        at = end
    return Image(int(fields[1]), int(fields[2]), raw[at + 1:])


def luminance(colour):
    def channel(value):
        value /= 255
        return value / 12.92 if value <= 0.04045 else ((value + 0.055) / 1.055) ** 2.4
    red, green, blue = (channel(v) for v in colour)
    return 0.2126 * red + 0.7152 * green + 0.0722 * blue


def ratio(first, second):
    light, dark = sorted((luminance(first), luminance(second)), reverse=True)
    return (light + 0.05) / (dark + 0.05)


def measure(image, box, origin=(0, 0)):
    """(ratio, text colour, background) of one text box; `origin` is where `image` starts
    inside the coordinate space of `box`."""
    left = max(0, round(box["left"]) - origin[0])
    top = max(0, round(box["top"]) - origin[1])
    right = min(image.width, round(box["right"]) - origin[0])
    bottom = min(image.height, round(box["bottom"]) - origin[1])
    pixels = [image.pixel(x, y) for y in range(top, bottom) for x in range(left, right)]
    background = Counter(pixels).most_common(1)[0][0]
    text = max(pixels, key=lambda colour: ratio(colour, background))
    return ratio(text, background), text, background


def required(box):
    """WCAG AA: 3:1 for large text (24 px, or 18.66 px bold), 4.5:1 for the rest."""
    large = box["size"] >= 24 or (box["size"] >= 18.66 and box["weight"] >= 700)
    return 3.0 if large else 4.5
