// Named containers (being written).
