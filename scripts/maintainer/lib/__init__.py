"""What the maintainer scripts beside this folder share: synthetic material and rooms, the
quality report's measures and the manual's starting points."""
