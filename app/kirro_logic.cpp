// Anchor for the logic half of the app library.
