"""The pieces of tools/disc-content: what of a content folder goes onto the disc (content), the
pages' links (links), the picture both programs show (picture) and the finished image (image)."""
