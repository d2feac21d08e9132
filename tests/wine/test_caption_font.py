"""The caption font: the first family of the design's list that the system has."""

from session import STAND_IN, UnderWine


class CaptionFont(UnderWine):
    def test_the_first_family_the_system_has_is_taken(self):
        cases = [
            # family list, the face it gives
            ("No Such Face,Tahoma", "Tahoma"),
            ("Tahoma," + STAND_IN, "Tahoma"),
            (" No Such Face ,, " + STAND_IN + ",Tahoma", STAND_IN),
            ("MS Sans Serif," + STAND_IN, STAND_IN),  # this prefix has no MS Sans Serif
        ]
        for families, face in cases:
            with self.subTest(families):
                self.assertEqual(self.wine.probe("font", families, "96")["face"], face)
