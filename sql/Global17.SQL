-- Upgrade of the global registers' database from 1.6 to 1.7: every country has a name. Each
-- statement runs in a transaction of its own and may run again after a stop half-way.

-- Countries kept without a name take their symbol as their name.
UPDATE KR SET KR_NAME = COALESCE(NULLIF(TRIM(KR_SYMBOL), ''), 'Kraj ' || KR_ID)
  WHERE KR_NAME IS NULL OR TRIM(KR_NAME) = '';;

ALTER TABLE KR ALTER KR_NAME SET NOT NULL;;

CREATE OR ALTER EXCEPTION E_KR_NAME 'Brak nazwy kraju';;

CREATE OR ALTER PROCEDURE KR_INSERT (KR_SYMBOL CHAR(2), KR_NAME VARCHAR(60), KR_UE CHAR(1))
RETURNS (KR_ID INTEGER)
AS
BEGIN
  IF (TRIM(COALESCE(:KR_NAME, '')) = '') THEN EXCEPTION E_KR_NAME;
  KR_ID = GEN_ID(GEN_KR_ID, 1);
  INSERT INTO KR (KR_ID, KR_SYMBOL, KR_NAME, KR_UE) VALUES (:KR_ID, :KR_SYMBOL, :KR_NAME, COALESCE(:KR_UE, 'N'));
END^;

CREATE OR ALTER PROCEDURE KR_UPDATE (KR_ID INTEGER, KR_SYMBOL CHAR(2), KR_NAME VARCHAR(60), KR_UE CHAR(1))
AS
BEGIN
  IF (TRIM(COALESCE(:KR_NAME, '')) = '') THEN EXCEPTION E_KR_NAME;
  UPDATE KR SET KR_SYMBOL = :KR_SYMBOL, KR_NAME = :KR_NAME, KR_UE = COALESCE(:KR_UE, 'N') WHERE KR_ID = :KR_ID;
END^;

-- ---- Schema version: the last statement ----------------------------------------------------

ALTER DOMAIN VERSION SET DEFAULT 17;;
