// Keeps the library non-empty while its components join through whole-archive linking.
