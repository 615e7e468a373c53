// module start
