"""The pieces of tools/make-disc: its arguments and checks (cli), the steps it runs (steps), the
disc's own files (layout), what of a content folder goes onto the disc (content), the pages' links
(links, css, sax), the picture both programs show (picture), the finished image (image) and the
trial of an image (trial)."""
