// Critical-section classes (being written).
