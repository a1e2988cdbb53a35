INSERT INTO KINDS (Name, Num, Notes, Data) VALUES ('a;b', 9, :notes, 'blob');
/* ; */ -- ;
UPDATE KINDS SET Notes = Name + Name WHERE Num = 9;; ;
