"""The menu on Wayland, as on X11: its size at scale 1 and 2, the picture and black captions, the
keyboard when it appears, the entry under the pointer blue with the hand, clicks that open the
page with the click's activation token, the message box over the menu and the keyboard back
after it, Exit, the keys with assistive technology on, and no work once shown.

One compositor a run, named as the first argument or in EVALMENU_COMPOSITOR: weston or mutter,
nested on an Xvfb display of its own (wayland.py). Runs on a session bus of its own
(dbus-run-session), which the accessibility bus joins."""

import os
import sys
import time
import unittest
import urllib.parse

import numpy

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
if len(sys.argv) > 1 and sys.argv[1] in ("weston", "mutter"):
    os.environ["EVALMENU_COMPOSITOR"] = sys.argv.pop(1)
import session as e2e  # noqa: E402
import test_access as access  # noqa: E402  (its runtime folder and pyatspi, before the bus)
import wayland  # noqa: E402

KIND = os.environ.get("EVALMENU_COMPOSITOR", "weston")
PRODUCT_INFO, WEBSITE, INSTALL, WHATS_NEW, EXIT = range(5)
PICTURE_POINT = (100, 200)
sessions = {}


def compositor(scale=1):
    """One compositor per scale for the whole run."""
    if scale not in sessions:
        sessions[scale] = wayland.Compositor(KIND, scale)
        unittest.addModuleCleanup(sessions[scale].close)
    return sessions[scale]


def hand_mask(scale):
    """The hand's opaque pixels at a device scale, as the compositor draws it from the hotspot:
    a set of (dx, dy) from the pointer."""
    width, height, hot_x, hot_y = e2e.HAND
    raw = e2e.subprocess.run([e2e.CONVERT, os.path.join(e2e.TOP, "assets", "hand.cur"),
                              "-depth", "8", "rgba:-"], check=True,
                             stdout=e2e.subprocess.PIPE).stdout
    image = numpy.frombuffer(raw, numpy.uint8).reshape(height, width, 4)
    return {((x - hot_x) * scale + i, (y - hot_y) * scale + j)
            for y in range(height) for x in range(width) if image[y, x, 3] > 127
            for i in range(scale) for j in range(scale)}


class Wayland(unittest.TestCase):
    def start(self, scale=1, **options):
        s = compositor(scale)
        menu = s.start_menu(s.disc(), **options)
        self.addCleanup(menu.close)
        return s, menu

    def say(self, what):
        return "under %s: %s" % (KIND, what)

    def colours(self, menu, wanted, what):
        seen = menu.wait_colours(wanted, inset=2 * menu.session.scale)
        if seen:
            self.fail(self.say("%s the captions show %s" % (what, seen)))

    def away(self, menu):
        """The pointer onto the desktop beside the menu's frame: no handler runs, and the
        compositor draws no cursor over the menu."""
        x = menu.x + menu.width + 60 * menu.session.scale
        if x >= wayland.LOGICAL[0] * menu.session.scale:
            x = max(0, menu.x - 60 * menu.session.scale)
        menu.session.move(x, menu.y + menu.height // 2)


class Window(Wayland):
    def test_it_shows_at_its_size_with_the_picture_and_black_captions(self):
        for scale in (1, 2):
            with self.subTest(scale=scale):
                _, menu = self.start(scale)
                size = (441 * scale, 353 * scale)
                self.assertEqual((menu.width, menu.height), size)
                shot = menu.screenshot()
                output = menu.session.output()
                # Nothing of the picture beyond its size: the frame is the client area's edge.
                for name, column in (("left", menu.x - 1), ("right", menu.x + menu.width)):
                    edge = output[menu.y:menu.y + menu.height, column].astype(int)
                    inside = output[menu.y:menu.y + menu.height,
                                    menu.x if name == "left" else column - 1].astype(int)
                    self.assertGreater(numpy.abs(edge - inside).mean(), 8, self.say(
                        "at scale %d the picture goes on past the %s edge" % (scale, name)))
                expected = e2e.expected_picture(*size)
                bad = []
                tile = 21 * scale
                entries = [menu.entry_rect(i) for i in range(5)]
                for ty in range(0, size[1], tile):
                    for tx in range(0, size[0], tile):
                        area = (tx, ty, min(tx + tile, size[0]), min(ty + tile, size[1]))
                        if e2e.picture_difference(shot, expected, entries, area) > 8:
                            bad.append((tx, ty))
                self.assertEqual(bad, [], self.say("at scale %d the picture is off in tiles %s; "
                                                   "screenshot %s" % (scale, bad[:8],
                                                                      shot.save("picture"))))
                self.colours(menu, ["black"] * 5, "at scale %d with no pointer on it," % scale)

    def test_it_has_the_keyboard_when_it_appears_and_then_sits_idle(self):
        _, menu = self.start()
        self.assertTrue(e2e.wait_for(menu.focused, 5), self.say("no keyboard when it appeared"))
        # Whatever it does in reply to the map, it does once.
        time.sleep(0.5)
        before = menu.cpu_ticks()
        time.sleep(2)
        self.assertEqual(menu.cpu_ticks() - before, 0, self.say("it works on after showing"))
        attaches = menu.protocol().count(".attach(wl_buffer")
        time.sleep(0.5)
        self.assertEqual(menu.protocol().count(".attach(wl_buffer"), attaches,
                         self.say("it keeps drawing"))


    def test_its_title_bar_has_the_close_box_only(self):
        # The frame the toolkit draws on Wayland, as window managers show the design's on X11:
        # its buttons as a screen reader finds them, beside the canvas.
        _, menu = self.start(accessible=True)
        app = access.application(menu.process.pid)

        def buttons(node, found):
            if node is None or node.name == e2e.CAPTION and node.getRoleName() == "filler":
                return found
            if node.getRoleName() == "push button":
                found.append(node.name)
            for child in node:
                buttons(child, found)
            return found
        seen = []
        e2e.wait_for(lambda: seen.append(buttons(app, [])) or "Close" in seen[-1], 5, 0.2)
        self.assertEqual(seen[-1], ["Close"], self.say("the title bar has the buttons %s"
                                                       % seen[-1]))


class Pointer(Wayland):
    def test_the_entry_under_the_pointer_turns_blue_with_the_hand(self):
        for scale in (1, 2):
            with self.subTest(scale=scale):
                s, menu = self.start(scale)
                mask = hand_mask(scale)
                near = [{(x + dx, y + dy) for x, y in mask}
                        for dx in range(-6, 7) for dy in range(-6, 7)]
                for index in (PRODUCT_INFO, EXIT):
                    caption = e2e.ENTRIES[index]
                    menu.move(*PICTURE_POINT)
                    point = menu.entry_point(index)
                    menu.move(*point)
                    self.assertTrue(e2e.wait_for(lambda: menu.caption_colours(
                        menu.screenshot(), inset=2)[index] != "black", 3),
                        self.say("%r did not turn blue" % caption))
                    self.away(menu)
                    self.colours(menu, ["blue" if i == index else "black" for i in range(5)],
                                 "with the pointer on %r and then off the menu," % caption)
                    # Back onto it over the picture, as a hand moves: the cursor the compositor
                    # draws there is the hand, at its hotspot within a few pixels (weston 10
                    # draws a cursor set again after the pointer came back from the desktop off
                    # by the arrow's hotspot).
                    without = menu.screenshot()
                    menu.move(*PICTURE_POINT)
                    menu.move(*point)
                    px, py = point
                    drawn, shots = [], []

                    def hand_drawn():
                        shot = menu.screenshot()
                        shots[:] = [shot]
                        drawn[:] = [{(x - px, y - py) for x, y, p in shot.pixels(
                            max(0, px - 80), max(0, py - 80), min(px + 80, menu.width),
                            min(py + 80, menu.height))
                            if sum(abs(a - b) for a, b in zip(p, without.pixel(x, y))) > 30}]
                        return max(len(drawn[0] & shifted) / len(drawn[0] | shifted)
                                   for shifted in near) > 0.8
                    self.assertTrue(e2e.wait_for(hand_drawn, 3), self.say(
                        "at scale %d the pointer over %r is not the hand (%d of its %d pixels "
                        "drawn, %d others); screenshots %s, %s"
                        % (scale, caption, len(drawn[0] & mask), len(mask), len(drawn[0] - mask),
                           without.save("no-hand"), shots[0].save("hand"))))


class Commands(Wayland):
    def click(self, menu, index):
        menu.move(*PICTURE_POINT)
        menu.click_at(*menu.entry_point(index))

    def test_clicks_start_their_commands_with_the_clicks_activation_token(self):
        _, menu = self.start()
        for index in (PRODUCT_INFO, INSTALL):
            self.click(menu, index)
        starts = menu.disc.recorder.wait_starts(2)
        self.assertEqual([st["what"] for st in starts], ["browser", "setup"], self.say(starts))
        page = os.path.join(os.path.realpath(menu.disc.path), "line.htm")
        self.assertEqual(starts[0]["argv"][1:], [e2e.file_url(page)], self.say(starts[0]))
        activation = "xdg_activation_v1" in menu.globals()
        tokens = [(st["activation_token"], st["startup_id"]) for st in starts]
        if activation:
            # One token per click, under both names.
            for token, startup_id in tokens:
                self.assertTrue(token and token == startup_id, self.say(tokens))
            self.assertNotEqual(tokens[0][0], tokens[1][0], self.say(tokens))
        else:
            self.assertEqual(tokens, [(None, None)] * 2,
                             self.say("with no activation, the starts got %s" % tokens))
        self.assertTrue(menu.alive(), self.say("the menu ended after its starts"))

    def test_with_no_browser_the_box_stands_over_the_menu_and_the_keyboard_comes_back(self):
        s, menu = self.start(browser=False)
        self.assertTrue(e2e.wait_for(menu.focused, 5), self.say("no keyboard when it appeared"))
        self.away(menu)
        before = s.output()
        self.click(menu, PRODUCT_INFO)
        boxes = e2e.wait_for(menu.boxes, 5)
        self.assertTrue(boxes, self.say("no window titled %r came up" % e2e.BOX_TITLE))
        box = boxes[0]
        self.assertEqual((box["parent"] or {}).get("surface"), menu.toplevels()[0]["surface"],
                         self.say("the box is not the menu's"))
        self.assertTrue(e2e.wait_for(lambda: menu.keyboard_surface() == box["surface"], 5),
                        self.say("the box did not get the keyboard"))
        # Drawn over the menu: part of the menu's frame shows the box now.
        self.away(menu)
        time.sleep(0.5)
        after = s.output()
        frame = (slice(max(0, menu.y - 40 * s.scale), menu.y + menu.height),
                 slice(menu.x, menu.x + menu.width))
        changed = numpy.abs(after[frame].astype(int) - before[frame].astype(int)).sum(axis=2) > 60
        self.assertGreater(changed.mean(), 0.05, self.say("the box is not over the menu"))
        # Modal: a click on an entry behind it chooses nothing.
        menu.click_at(*menu.entry_point(INSTALL))
        time.sleep(0.5)
        s.key("Return")
        self.assertTrue(e2e.wait_for(lambda: not menu.boxes(), 5),
                        self.say("Return did not close the box"))
        self.assertTrue(e2e.wait_for(menu.focused, 5),
                        self.say("the keyboard did not come back to the menu after the box"))
        self.assertEqual(menu.disc.recorder.starts(), [], self.say("something started"))
        self.assertTrue(menu.alive(), self.say("the menu ended after the box"))

    def test_exit_ends_the_menu(self):
        _, menu = self.start()
        self.click(menu, EXIT)
        self.assertEqual(menu.wait_exit(5), 0, self.say("'Exit' did not end the menu"))


class Keyboard(Wayland):
    def setUp(self):
        e2e.set_assistive_technology(True)
        self.addCleanup(e2e.set_assistive_technology, False)

    def test_with_assistive_technology_tab_and_enter_work_the_entries(self):
        s, menu = self.start(accessible=True)
        self.assertTrue(e2e.wait_for(menu.focused, 5), self.say("no keyboard when it appeared"))
        # Shown and told, it waits for the screen reader, as for the mouse, at no cost.
        time.sleep(1)
        before = menu.cpu_ticks()
        time.sleep(2)
        self.assertEqual(menu.cpu_ticks() - before, 0,
                         self.say("with assistive technology on it works on after showing"))
        app = access.application(menu.process.pid)

        def canvas_in(node):
            # Below the frame and, on Wayland, beside the title bar the toolkit draws; a filler,
            # which a screen reader does not read out as it does a panel.
            if node is None:
                return None
            if node.name == e2e.CAPTION and node.getRoleName() == "filler":
                return node
            return next(filter(None, map(canvas_in, node)), None)
        canvas = e2e.wait_for(lambda: canvas_in(app), 5, 0.1)
        self.assertIsNotNone(canvas, self.say("the menu's entries are not on the accessibility "
                                              "bus"))
        self.assertTrue(e2e.wait_for(lambda: "focusable" in access.states(canvas[0]), 5),
                        self.say("the entries never became focusable"))

        def focused():
            names = [e.name for e in canvas if "focused" in access.states(e)]
            return e2e.ENTRIES.index(names[0]) if len(names) == 1 else None
        # The first entry has the focus as the window gets the keyboard, blue; Tab moves on.
        self.assertTrue(e2e.wait_for(lambda: focused() == PRODUCT_INFO, 3),
                        self.say("at start the focus is on %s, not on %r"
                                 % (focused(), e2e.ENTRIES[PRODUCT_INFO])))
        self.colours(menu, ["blue"] + ["black"] * 4, "at start")
        s.key("Tab")
        self.assertTrue(e2e.wait_for(lambda: focused() == WEBSITE, 3),
                        self.say("Tab moved the focus to %s, not to %r"
                                 % (focused(), e2e.ENTRIES[WEBSITE])))
        self.colours(menu, ["black", "blue", "black", "black", "black"], "after Tab")
        s.key("Return")
        starts = menu.disc.recorder.wait_starts(1)
        self.assertEqual(len(starts), 1, self.say(starts))
        url = urllib.parse.urlsplit(starts[0]["argv"][-1])
        self.assertEqual((url.scheme, url.path), ("http", ""), self.say(starts))

if __name__ == "__main__":
    e2e.main()
