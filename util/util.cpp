// Anchor of the utility library; its helpers are mostly inline.
